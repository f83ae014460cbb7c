// A libasound.so.2 with only the first of the functions the program asks
// for, as a broken or foreign build might be: the program must take it for
// no sound device at all, and not call what is missing.
extern "C" int snd_lib_error_set_handler(void* /*handler*/)
{
    return 0;
}
