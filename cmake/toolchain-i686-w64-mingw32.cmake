# Cross-compiles the Windows deliverables with MinGW-w64 (i686, posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZAVTOR_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${ZAVTOR_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZAVTOR_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${ZAVTOR_TRIPLET}-windres)
set(ZAVTOR_WIDL        ${ZAVTOR_TRIPLET}-widl)
set(CMAKE_FIND_ROOT_PATH /usr/${ZAVTOR_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Everything statically linked: no MinGW runtime DLL is shipped.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The 32-bit build uses SSE floating point so that float results match the
# 64-bit and native builds bit for bit.
set(CMAKE_C_FLAGS_INIT   "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
