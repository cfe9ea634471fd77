// libsndfile 1.2.0 does not free libvorbis's stream header record when it
// refuses an Ogg Vorbis file part way through opening it (a damaged header):
// a few kilobytes per refused file, inside the library. The leak checker of
// the sanitizer build is told to pass over exactly that allocation site.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_info_init\n";
}
