// The door program. Start-up is being built; for now it only proves the build.
int main() { return 0; }
