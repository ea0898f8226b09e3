// Swaps two names in a directory back and forth, atomically (renameat2 with RENAME_EXCHANGE),
// for the given number of seconds, and prints the number of swaps. With one name a directory
// and the other a symbolic link, the first name is a directory and a link in turn, as fast as
// the kernel allows: the race of the utl_file_race driver.
//   link_flipper <directory> <name> <other name> <seconds>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: link_flipper <directory> <name> <other name> <seconds>\n");
    return 2;
  }
  const int dir = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[4]));
  long swaps = 0;
  while ((swaps & 255) != 0 || std::chrono::steady_clock::now() < deadline) {
    if (renameat2(dir, argv[2], dir, argv[3], RENAME_EXCHANGE) != 0) {
      std::perror("renameat2");
      return 1;
    }
    swaps++;
  }
  // An even count leaves the names as they were.
  if (swaps % 2 != 0 && renameat2(dir, argv[2], dir, argv[3], RENAME_EXCHANGE) != 0) {
    std::perror("renameat2");
    return 1;
  }
  std::printf("%ld\n", swaps);
  return 0;
}
