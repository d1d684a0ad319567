// A program that ends at once with status 3: the update tests announce it as
// a "new version" that never comes online.
int main() { return 3; }
