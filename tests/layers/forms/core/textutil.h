// Not an include: #include "uci/front.h"
#include <vector>
#include "core/types.h"
const char* text = "#include \"uci/front.h\"";
