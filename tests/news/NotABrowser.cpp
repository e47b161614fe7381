// A loadable module without the browser factory, as a wrong file in the
// client's directory would be.
extern "C" __attribute__((visibility("default"))) int BvxSomethingElse()
{
    return 42;
}
