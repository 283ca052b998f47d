// A small shared library for the loading and version-note tests.
extern "C" int zmuvertest_answer(int x) {
    return 4611 + x;
}
