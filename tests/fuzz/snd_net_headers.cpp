// Feeds arbitrary bytes to the internet-stream client's parsers: the reply's
// status line and header lines (HTTP and ICY station headers into tags), the
// in-band station metadata block, and the URL splitter. Nothing may read or
// write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "stream/snd_stream_net.h"
#include "system/system_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size > 1 << 16 ? 1 << 16 : size);
    SND_NETRECORD rec{};
    SND_TAG* tags = nullptr;
    size_t start = 0;
    bool first = true;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = line.c_str();  // a line ends at its first NUL, as a line read gives it
        if (first) {
            int code = 0;
            snd_net_status_line(line.c_str(), &code);
            char host[64], credentials[64], path[64];
            int port = 0;
            snd_net_parse_url(line.c_str(), host, sizeof host, credentials, sizeof credentials, &port, path,
                              sizeof path);
            first = false;
        } else {
            snd_net_header_line(&rec, line.c_str(), &tags);
        }
        start = end + 1;
    }
    snd_tag_free_all(&tags);

    rec.meta_callback = [](char* name, char* value, void*) {
        return static_cast<int>(std::strlen(name) + std::strlen(value)) & 1;
    };
    char block[SND_NET_METASIZE] = {};
    std::memcpy(block, input.data(), input.size() < sizeof block - 1 ? input.size() : sizeof block - 1);
    snd_net_metadata_block(&rec, block);
    return 0;
}
