// Opens a store in the folder given as argv[1] (protected when argv[2] is "protected") and saves
// numbered content in a loop, printing each number once its save has returned, until killed.
#include <QCoreApplication>
#include <cstdio>

#include "crash_content.h"
#include "services/atomic_file_store.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  const bool isProtected = argc > 2 && QByteArray(argv[2]) == "protected";
  auto store = AtomicFileStore::open(QString::fromLocal8Bit(argv[1]), QStringLiteral("crash"), isProtected);
  long n = CrashContent::numberOf(*store);
  if (n < 0) return 3;
  std::printf("open %ld\n", n);
  std::fflush(stdout);
  for (;;) {
    ++n;
    store->setAll(CrashContent::entriesFor(n));
    std::printf("%ld\n", n);
    std::fflush(stdout);
  }
}
