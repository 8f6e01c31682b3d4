#pragma once

// A zone's text as it comes off the disk or the pipe: plain, or gzip (one
// member or many, as pigz and bgzip write) inflated by ISA-L's igzip, which
// reads DEFLATE several times as fast as zlib, on a thread of its own while
// the reader reads the pieces before. Each gzip member's CRC and length are
// checked; a stream that ends early or fails its check is a failure, never
// an end.

#include <QString>

#include <memory>
#include <string>
#include <string_view>

class ZoneInput
{
public:
    // The file at path ("-": standard input); nothing, with the reason,
    // when it cannot be opened.
    static std::unique_ptr<ZoneInput> open(const QString &path, QString *error);
    // Text in memory, compressed or not.
    static std::unique_ptr<ZoneInput> ofBytes(std::string bytes);
    ~ZoneInput();
    ZoneInput(const ZoneInput &) = delete;
    ZoneInput &operator=(const ZoneInput &) = delete;

    // The next piece of text; false at the end, or on a failure (failure()
    // then says why).
    bool next(std::string_view *piece);
    const QString &failure() const { return m_failure; }

private:
    ZoneInput();
    bool refill();
    bool inflateInto(std::string &out, std::string_view *piece);
    void startInflating();

    struct Inflater;
    struct Pieces;
    std::unique_ptr<Pieces> m_pieces;
    int m_descriptor = -1;
    bool m_ownsDescriptor = false;
    std::string m_memory; // ofBytes: the whole input
    std::size_t m_memoryAt = 0;
    std::string m_in;
    std::size_t m_inAt = 0;
    std::size_t m_inEnd = 0;
    bool m_ended = false; // nothing more to read
    bool m_started = false;
    bool m_compressed = false;
    std::unique_ptr<Inflater> m_inflater;
    QString m_failure;
};
