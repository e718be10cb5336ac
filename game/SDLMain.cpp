// Program entry. Placeholder until the start-up code lands.
int main() { return 0; }
