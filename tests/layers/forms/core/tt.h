#include \  
"uci/front.h"
