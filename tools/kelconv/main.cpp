// The configuration converter. Being built.
int main() { return 0; }
