set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# qemu-i386 7.2 hangs in every pthread_create of a dynamically linked program
# of this glibc, but runs static ones (TOBRAK_STATIC). Otherwise an x86-64
# kernel that runs 32-bit code runs it itself, through the target's loader.
if(TOBRAK_STATIC)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2;--library-path;/usr/i686-linux-gnu/lib)
endif()
# Android's x86 ABI: SSE arithmetic, so floating-point figures match the other
# targets (x87 would compute with extended precision).
set(CMAKE_C_FLAGS_INIT "-mssse3 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-mssse3 -mfpmath=sse")
