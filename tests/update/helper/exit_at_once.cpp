// A program that ends with status 3: the update tests announce it as a "new
// version" that never comes online. EXIT_AT_ONCE_AFTER_MS makes it wait first,
// so that a test can kill the agent that watches it.
#include <chrono>
#include <cstdlib>
#include <thread>

int main() {
  if (const char* ms = std::getenv("EXIT_AT_ONCE_AFTER_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  return 3;
}
