/* A comment
   over two lines */ #include "uci/front.h"
