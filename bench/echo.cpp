// hitname-echo: reads lines from standard input and answers each with a
// fixed reply line, with the same line-buffered standard output as the
// helper. bench/throughput.sh measures the helper against it.
#include <cstdio>
#include <cstdlib>

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char* line = nullptr;
  std::size_t capacity = 0;
  while (getline(&line, &capacity, stdin) > 0) std::fputs("{\"id\":0,\"target\":null}\n", stdout);
  std::free(line);
  return 0;
}
