%:include "uci/front.h"
