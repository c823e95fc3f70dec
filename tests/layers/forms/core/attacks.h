	#	include_next "uci/front.h"
