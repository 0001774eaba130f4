/*
 * Compresses text into a single gzip member in one deflate call, checking each zlib step with
 * EXPECT so a failure shows in the test.
 */
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

// Text as gzip writes it, one member; a test links ZLIB::ZLIB.
inline std::string gzipped(const std::string &text)
{
    z_stream stream{};
    // windowBits 16 + MAX_WBITS makes zlib write a gzip header and trailer.
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    // deflateBound fits the whole output, so one Z_FINISH call is enough; the resize trims the
    // string to total_out.
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
