/* Mate in one. */ #import "uci/front.h"
