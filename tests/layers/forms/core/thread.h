#include"uci/front.h"
