/* Answers 42: a machine that runs it runs the build's programs. */
int main(void) { return 42; }
