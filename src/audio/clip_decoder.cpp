/*
 * Opens a decoder over a byte span by trying the libsndfile kinds (WAV, FLAC, then Ogg Vorbis) on
 * one shared cursor, and falling back to MPEG audio when none takes the data. The MPEG path opens
 * the stream, then builds its block decoder, which decodes the first block at once. Stream errors
 * are mapped onto ClipDecoderError, and diagnostic turns any such error into one line of text.
 */
#include "src/audio/clip_decoder.hpp"

#include <array>

#include "codec/memory_cursor.hpp"
#include "src/audio/clip_blocks.hpp"

namespace audio {
namespace {

using ClipCursor = codec::MemoryCursor;

// Unrecognised data carries no text, and an end of stream at opening becomes an input error with
// fixed text. Decoder errors keep the stream's own text as a decode error.
ClipDecoderError to_clip_error(codec::MpegStreamError error) {
    switch (error.kind) {
        case codec::MpegStreamError::Kind::Unrecognised:
            return {ClipDecoderError::Kind::UnrecognisedFormat, {}};
        case codec::MpegStreamError::Kind::EndOfStream:
            return {ClipDecoderError::Kind::InputError, "end of stream"};
        case codec::MpegStreamError::Kind::Decoder:
            break;
    }
    // The Decoder case breaks out to reach this line, as would any value outside the enumerators,
    // so both give a decode error.
    return {ClipDecoderError::Kind::DecodeError, std::move(error.text)};
}

}  // namespace

std::string diagnostic(const ClipDecoderError& error) {
    using Kind = ClipDecoderError::Kind;
    // For example, an input error with text "end of stream" reads: input error ("end of stream").
    const auto with_text = [&error](const char* kind) { return std::string(kind) + " (\"" + error.text + "\")"; };
    switch (error.kind) {
        case Kind::UnrecognisedFormat: return "unrecognised format";
        case Kind::InputError: return with_text("input error");
        case Kind::DecodeError: return with_text("decode error");
        case Kind::LimitError: return with_text("limit error");
        case Kind::ResetRequired: return "reset required";
        case Kind::NoTracks: return "no tracks";
    }
    return "unknown error";
}

// The probes run in this order; each rewinds the cursor when it refuses.
runtime::Result<ClipDecoder, ClipDecoderError> open_decoder(std::span<const uint8_t> data) {
    ClipCursor cursor(data);
    constexpr std::array probes{
        std::pair{codec::SndfileFormat::Wav, ClipDecoder::Kind::Wav},
        std::pair{codec::SndfileFormat::Flac, ClipDecoder::Kind::Flac},
        std::pair{codec::SndfileFormat::Vorbis, ClipDecoder::Kind::Vorbis},
    };
    for (const auto& [format, kind] : probes) {
        if (auto reader = codec::SndfileReader::probe(format, cursor))
            return ClipDecoder(kind, std::make_unique<SndfileBlocks>(std::move(*reader)));
    }

    auto stream = codec::MpegAudioStream::open(cursor);
    // MPEG is tried last, so data that no kind accepts ends here with the error from opening the
    // stream.
    if (!stream) return runtime::Failure{to_clip_error(std::move(stream.error()))};
    auto blocks = MpegAudioBlocks::create(std::move(*stream));
    // Creation has already decoded the first block, so four failing frames in a row fail here as a
    // decode error.
    if (!blocks) return runtime::Failure{std::move(blocks.error())};
    return ClipDecoder(ClipDecoder::Kind::MpegAudio, std::move(*blocks));
}

}  // namespace audio
