#\
include \
"uci/front.h"
