  #  include "uci/front.h"
