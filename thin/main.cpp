// valdorin-client-thin: opens the server's web front-end for this workstation.
int main() { return 0; }
