// Peak memory of the JSON reader's Load, per byte of document, on 10 MB
// documents of several shapes, beside Python's json.loads on the same bytes
// (where they are valid JSON) as the reference.
//
//   json_memory            runs every shape, each in a fresh process
//   json_memory SHAPE MB   one shape in this process (used by the above)
//
// The peak is the growth of the resident set's high-water mark while Load
// runs (the mark is reset after the document has been built), so it counts the
// table, the scanner's buffers and every transient copy, but not the document.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "json/json_object.h"

namespace {

using qihe::Text;

struct Shape {
  const char* name;
  const char* what;
  bool valid;  // whether the reference can read it
};

const Shape kShapes[] = {
    {"zeros", "[0,0,0,...]: two bytes an element", true},
    {"numbers", "[0,1,2,...]: short numbers", true},
    {"records", "[{\"id\":1,\"name\":\"n1\",\"ok\":true},...]", true},
    {"pretty", "nested objects, indented over lines", true},
    {"strings", "{\"s0\":\"8 KB text\",...}", true},
    {"commas", "bare commas: one empty element a byte", false},
    {"deep", "arrays nested 5 million deep", false},
    {"ladder", "[[[...],0],0]: nested, a scalar at each level", false},
    {"binary", "random bytes", false},
    {"open", "unbalanced: 10 MB of {", false},
};

Text Make(const std::string& shape, std::size_t size) {
  Text t;
  t.reserve(size + 256);
  if (shape == "zeros") {
    t += "[";
    while (t.size() < size) t += "0,";
    t += "0]";
  } else if (shape == "numbers") {
    t += "[";
    for (std::int64_t i = 0; t.size() < size; ++i) t += std::to_string(i) + ",";
    t += "0]";
  } else if (shape == "records") {
    t += "[";
    for (std::int64_t i = 0; t.size() < size; ++i) {
      const std::string n = std::to_string(i);
      t += "{\"id\":" + n + ",\"name\":\"n" + n + "\",\"ok\":true},";
    }
    t += "{}]";
  } else if (shape == "pretty") {
    t += "{\n";
    for (std::int64_t i = 0; t.size() < size; ++i) {
      t += "  \"k" + std::to_string(i) +
           "\": {\n    \"a\": {\n      \"c\": [1, 2, 3],\n      \"d\": \"x y\"\n    },\n"
           "    \"e\": true\n  },\n";
    }
    t += "  \"end\": 0\n}\n";
  } else if (shape == "strings") {
    Text chunk;
    while (chunk.size() < 8000) chunk += "text, with {braces} [and] quotes and slashes; ";
    t += "{";
    for (std::int64_t i = 0; t.size() < size; ++i) {
      t += "\"s" + std::to_string(i) + "\":\"" + chunk + "\",";
    }
    t += "\"end\":0}";
  } else if (shape == "deep") {
    t.assign(size / 2, '[');
    t.append(size / 2, ']');
  } else if (shape == "ladder") {
    const std::size_t depth = size / 4;
    t.assign(depth, '[');
    t += "0";
    for (std::size_t i = 0; i < depth; ++i) t += "],0";
    t.resize(t.size() - 2);
  } else if (shape == "binary") {
    std::uint64_t x = 88172645463325252ull;
    t.resize(size);
    for (char& c : t) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
  } else if (shape == "open") {
    t.assign(size, '{');
  } else {
    t.assign(size, ',');
  }
  return t;
}

std::int64_t HighWaterKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

void ResetHighWater() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

int RunOne(const std::string& shape, std::size_t size) {
  const Text doc = Make(shape, size);
  ResetHighWater();
  const std::int64_t before = HighWaterKb();
  std::int64_t records = 0;
  std::int64_t after = 0;
  {
    qihe::JsonObject json;
    json.Load(doc);
    after = HighWaterKb();
    records = json.GetNodeTable().GetCount();
  }
  std::printf("%lld %lld %zu\n", static_cast<long long>(after - before),
              static_cast<long long>(records), doc.size());
  return 0;
}

// Python's json.loads on the same document: growth of its peak over the peak
// with the document read.
double ReferenceKb(const std::string& shape, std::size_t size, const std::string& self) {
  const std::string file = "/tmp/qihe_json_memory_" + std::to_string(getpid()) + ".json";
  {
    std::ofstream out(file, std::ios::binary);
    const Text doc = Make(shape, size);
    out.write(doc.data(), static_cast<std::streamsize>(doc.size()));
  }
  (void)self;
  const std::string script =
      "import json,resource,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "a=resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
      "v=json.loads(d)\n"
      "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss-a)\n";
  const std::string command = "python3 -c \"" + script + "\" " + file;
  FILE* pipe = popen(command.c_str(), "r");
  double kb = -1;
  if (pipe) {
    if (std::fscanf(pipe, "%lf", &kb) != 1) kb = -1;
    pclose(pipe);
  }
  std::remove(file.c_str());
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) return RunOne(argv[1], static_cast<std::size_t>(std::atof(argv[2]) * (1 << 20)));
  const std::size_t size = 10 << 20;
  std::printf("Peak memory of Load on 10 MB documents (beyond the document itself)\n\n");
  std::printf("%-8s %-42s %9s %9s %8s %10s %8s\n", "shape", "document", "records", "peak MiB",
              "x doc", "python MiB", "ratio");
  for (const Shape& shape : kShapes) {
    const std::string command = std::string(argv[0]) + " " + shape.name + " 10";
    FILE* pipe = popen(command.c_str(), "r");
    long long kb = -1;
    long long records = -1;
    long long bytes = 1;
    if (pipe) {
      if (std::fscanf(pipe, "%lld %lld %lld", &kb, &records, &bytes) != 3) kb = -1;
      pclose(pipe);
    }
    const double mib = static_cast<double>(kb) / 1024.0;
    const double times = static_cast<double>(kb) * 1024.0 / static_cast<double>(bytes);
    if (shape.valid) {
      const double ref = ReferenceKb(shape.name, size, argv[0]);
      std::printf("%-8s %-42s %9lld %9.1f %8.1f %10.1f %8.2f\n", shape.name, shape.what, records,
                  mib, times, ref / 1024.0, ref > 0 ? static_cast<double>(kb) / ref : 0.0);
    } else {
      std::printf("%-8s %-42s %9lld %9.1f %8.1f %10s %8s\n", shape.name, shape.what, records, mib,
                  times, "-", "-");
    }
  }
  std::printf("\nx doc: peak growth over the document's size; ratio: over the reference's.\n");
  return 0;
}
