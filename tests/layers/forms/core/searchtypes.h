# /* A comment over a line end
   is one blank. */ include "uci/front.h"
