#include <uci/front.h>
