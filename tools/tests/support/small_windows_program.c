/* A Windows program that does nothing: the signing tests sign it, as
   Authenticode signs any Windows program, wherever MinGW-w64 builds it. */
int main(void) {
    return 0;
}
