// Leak checking in a process that loads Mesa's drivers.
//
// The Vulkan loader and EGL unload the driver when the instance or display
// goes, and LLVM (under llvmpipe and lavapipe) goes with it; the memory its
// globals still point to then looks leaked, from an unknown module. Keeping
// every library resident leaves leak checking whole for everything else.
extern "C" int dlclose(void*) { return 0; }

// SDL 2.26 leaves libdbus's own global connection state behind on purpose
// (it cannot know whether another part of the process still uses D-Bus).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
