// Under AddressSanitizer the leak check at exit is left out for this one test program: once a
// report has loaded its image plugins, LeakSanitizer's own tracer crashes while it reads the main
// thread at exit (a fault of the checker, with a plugin's thread storage gone). Every other check
// of AddressSanitizer and UndefinedBehaviorSanitizer still runs here, and the leak check runs in
// every other test program.
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_is_turned_off() {  // NOLINT(bugprone-reserved-identifier): the checker's hook
    return 1;
}
#endif
