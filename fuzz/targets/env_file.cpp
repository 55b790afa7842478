// The environment file (key=value lines), split into lines as Enviroment::loadFile does.
#include "fuzz_support.h"

#include "enviroment/env_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)EnvParser::parse(fuzz::text(data, size).split(QLatin1Char('\n')));
  return 0;
}
