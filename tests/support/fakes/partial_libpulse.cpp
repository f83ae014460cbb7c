// A libpulse.so.0 with only the first of the functions the program asks for,
// as a broken or foreign build might be: the program must take it for no
// library at all, and not call what is missing.  Its main loop is made, so
// that a program that went on would call a missing function next.
namespace {
char loop;
}

extern "C" void* pa_mainloop_new()
{
    return &loop;
}
