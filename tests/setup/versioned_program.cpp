// A program that only carries a version block: the tests put it where an
// installed Manager of another version would be.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
