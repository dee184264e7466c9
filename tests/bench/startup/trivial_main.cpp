// Loads the shared libraries the program loads (see CMakeLists.txt) and ends at once;
// the program's start-up is measured against it.
int main() { return 0; }
