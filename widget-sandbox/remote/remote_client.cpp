/*
 * Builds the client's messages within the caps, passes them to the link and checks what comes
 * back. The request and release methods take the client lock, stop if a failure is kept, fill a
 * MessageBuilder and then send it or run it through `round_trip`. That function checks only the
 * envelope, and its caller checks the length and the fields of the body. A recorded failure is
 * kept for the client's lifetime, so later calls return their empty result without reaching the
 * link.
 */
#include "widget-sandbox/remote/remote_client.h"

#include <cstring>

#include "widget-sandbox/remote/remote_texts.h"
#include "widget-sandbox/wire/byte_writer.h"
#include "widget-sandbox/wire/section_encoder.h"

namespace widget_sandbox::remote {

using wire::ByteWriter;
using wire::within_cap;

void PlatformLink::send(std::string_view bytes)
{
    if (is_link_closed()) {
        return;
    }
    sink().send(bytes);
}

// The client cannot tell a closed link from a platform that gave no answer; `round_trip` records
// the same failure for both.
std::optional<std::string> PlatformLink::request(std::string_view bytes)
{
    if (is_link_closed()) {
        return std::nullopt;
    }
    return sink().request(bytes);
}

namespace {

// Takes the value unaligned and in host byte order; the caller has checked that the answer is long
// enough.
template<typename T> T read_at(std::string_view bytes, size_t at)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}

// A message under construction: every byte string must stay within its own cap and
// leave the message within `max_message`.
class MessageBuilder {
public:
    MessageBuilder(uint8_t kind, uint64_t max_message)
        : m_w(m_bytes)
        , m_max(max_message)
    {
        m_w.u8(kind);
        m_w.u8(message_version);
    }

    ByteWriter& w() { return m_w; }
    std::string const& bytes() const { return m_bytes; }

    // Writes a u32 length and then the bytes, hence the 4 in the sum. Both limits are tested
    // before anything is written, so a refused text leaves the message as it was. After 6 bytes of
    // header and id, a 10 byte text needs a `max_message` of at least 20.
    [[nodiscard]] bool text(std::string_view value, uint64_t cap)
    {
        if (!within_cap(value.size(), cap) || m_bytes.size() + 4 + value.size() > m_max) {
            return false;
        }
        m_w.u32(uint32_t(value.size()));
        m_w.bytes(value);
        return true;
    }
    // Fields written through `w()` are not checked one by one, so this has to be asked after the
    // last of them.
    bool fits() const { return m_bytes.size() <= m_max; }

private:
    // Declared before `m_w`, which is constructed on it and writes into it.
    std::string m_bytes;
    ByteWriter m_w;
    uint64_t m_max;
};

}

// For callers that do not hold the lock; std::mutex cannot be taken twice by one thread, so code
// already under it uses the locked form.
void RemoteClient::record_failure(std::string_view text)
{
    std::lock_guard lock(m_lock);
    record_failure_locked(text);
}

// Needs `m_lock` held. The first text wins, but the previous frame is dropped on each call.
void RemoteClient::record_failure_locked(std::string_view text)
{
    if (!m_failure) {
        m_failure = std::string(text);
    }
    m_previous_frame.reset();
}

std::optional<std::string> RemoteClient::failure() const
{
    std::lock_guard lock(m_lock);
    return m_failure;
}

// Needs `m_lock` held, and keeps it while the link blocks, so other callers wait for the answer. A
// link that called back into this client on the same thread would try to take the lock again. A
// returned answer is known to have two bytes and no more, so callers check the length before they
// read on.
std::optional<std::string> RemoteClient::round_trip(std::string const& request, uint8_t answer_kind)
{
    auto answer = m_link->request(request);
    if (!answer) {
        record_failure_locked(texts::request_got_no_answer);
        return std::nullopt;
    }
    if (answer->size() < 2 || answer->size() > m_caps.max_message || uint8_t((*answer)[0]) != answer_kind
        || uint8_t((*answer)[1]) != message_version) {
        record_failure_locked(texts::answer_did_not_decode);
        return std::nullopt;
    }
    return answer;
}

FontAnswer RemoteClient::font_request(
    bool with_text, std::string_view family, float size, int32_t weight, uint8_t style, std::string_view text)
{
    std::lock_guard lock(m_lock);
    if (m_failure) {
        return {};
    }
    MessageBuilder m(96, m_caps.max_message);
    // The mode byte: 0 when a text follows at the end, 1 when that field is left out altogether.
    m.w().u8(with_text ? 0 : 1);
    bool ok = m.text(family, m_caps.max_request_text);
    if (ok) {
        m.w().f32(size);
        m.w().i32(weight);
        m.w().u8(style);
        ok = (!with_text || m.text(text, m_caps.max_request_text)) && m.fits();
    }
    if (!ok) {
        record_failure_locked(texts::request_past_caps);
        return {};
    }
    auto const answer = round_trip(m.bytes(), 32);
    if (!answer) {
        return {};
    }
    // u32 font id, u32 record length R, R bytes: exactly 10 + R.
    std::optional<FontMetrics> metrics;
    // Ten bytes must be there before the id and the record length can be read, and they keep the
    // subtraction below from wrapping. The record decoder takes only 30 bytes, so an accepted
    // answer has 10 + 30 = 40.
    if (answer->size() >= 10) {
        uint32_t const record = read_at<uint32_t>(*answer, 6);
        if (answer->size() - 10 == record) {
            metrics = decode_font_metrics(std::string_view(*answer).substr(10));
        }
    }
    if (!metrics) {
        record_failure_locked(texts::answer_did_not_decode);
        return {};
    }
    // An id of 0 sent by the platform is returned as it is and records no failure, so the client
    // stays usable.
    return FontAnswer { read_at<uint32_t>(*answer, 2), *metrics };
}

FontAnswer RemoteClient::open_font_with_text(
    std::string_view family, float size, int32_t weight, uint8_t style, std::string_view text)
{
    return font_request(true, family, size, weight, style, text);
}

FontAnswer RemoteClient::open_font(std::string_view family, float size, int32_t weight, uint8_t style)
{
    return font_request(false, family, size, weight, style, {});
}

// A plain message: nothing is awaited, so the caller does not learn whether the platform acted on
// it.
void RemoteClient::release_font(uint32_t font_id)
{
    std::lock_guard lock(m_lock);
    if (m_failure) {
        return;
    }
    MessageBuilder m(70, m_caps.max_message);
    m.w().u32(font_id);
    if (!m.fits()) {
        record_failure_locked(texts::message_past_caps);
        return;
    }
    m_link->send(m.bytes());
}

// A returned 0 may also be a width the platform measured; `failure()` tells the two apart.
float RemoteClient::measure_text(uint32_t font_id, std::string_view text)
{
    std::lock_guard lock(m_lock);
    if (m_failure) {
        return 0;
    }
    MessageBuilder m(97, m_caps.max_message);
    m.w().u32(font_id);
    if (!m.text(text, m_caps.max_request_text) || !m.fits()) {
        record_failure_locked(texts::request_past_caps);
        return 0;
    }
    auto const answer = round_trip(m.bytes(), 33);
    if (!answer) {
        return 0;
    }
    if (answer->size() != 6) {
        record_failure_locked(texts::answer_did_not_decode);
        return 0;
    }
    return read_at<float>(*answer, 2);
}

// Counts how many entries from `position` on go into one batch, stopping at the first misfit so
// that order is kept. The message starts at 6 bytes (kind, version, u32 count) and each entry adds
// 8 for its id and length prefix. With a limit of three entries, five short texts give 3 at
// position 0 and 2 at position 3. The result is 0 when even the first entry does not fit.
size_t RemoteClient::batch_fit(std::span<TextToMeasure const> texts, size_t position) const
{
    size_t k = 0;
    uint64_t text_sum = 0;
    uint64_t message = 6;
    while (position + k < texts.size() && k < m_caps.max_batch_requests) {
        uint64_t const length = texts[position + k].text.size();
        if (length > m_caps.max_request_text || text_sum + length > m_caps.max_batch_text
            || message + 8 + length > m_caps.max_message) {
            break;
        }
        text_sum += length;
        message += 8 + length;
        ++k;
    }
    return k;
}

std::vector<float> RemoteClient::measure_texts(std::span<TextToMeasure const> texts)
{
    // All zeros until measured.
    std::vector<float> widths(texts.size(), 0.0f);
    size_t p = 0;
    // Batches while they fit, a single request for an entry that fits no batch.
    while (p < texts.size()) {
        size_t k;
        {
            // Held only for this block, because `measure_text` below takes the lock itself.
            std::lock_guard lock(m_lock);
            if (m_failure) {
                return widths;
            }
            k = batch_fit(texts, p);
        }
        if (k == 0) {
            // An entry can fit alone but not in a batch: a 5 byte text takes 2 + 4 + 4 + 5 = 15
            // bytes here and 6 + 8 + 5 = 19 there. If it fails, the check at the top of the next
            // pass ends the loop.
            widths[p] = measure_text(texts[p].font_id, texts[p].text);
            ++p;
            continue;
        }
        std::lock_guard lock(m_lock);
        // Checked again since another thread may have recorded a failure while the lock was free.
        // `k` still holds, as the caps are constant.
        if (m_failure) {
            return widths;
        }
        MessageBuilder m(100, m_caps.max_message);
        m.w().u32(uint32_t(k));
        bool ok = true;
        for (size_t i = 0; i < k && ok; ++i) {
            m.w().u32(texts[p + i].font_id);
            ok = m.text(texts[p + i].text, m_caps.max_request_text);
        }
        if (!ok || !m.fits()) {
            record_failure_locked(texts::request_past_caps);
            return widths;
        }
        auto const answer = round_trip(m.bytes(), 36);
        if (!answer) {
            return widths;
        }
        // The size test comes first so the count can be read. The answer must name the same count
        // and carry one float for each entry: three entries make 6 + 12 = 18 bytes. On a mismatch,
        // widths from earlier batches are still returned.
        if (answer->size() < 6 || read_at<uint32_t>(*answer, 2) != k || k > m_caps.max_batch_requests
            || answer->size() != 6 + 4 * k) {
            record_failure_locked(texts::answer_did_not_decode);
            return widths;
        }
        for (size_t i = 0; i < k; ++i) {
            widths[p + i] = read_at<float>(*answer, 6 + 4 * i);
        }
        p += k;
    }
    return widths;
}

ImageAnswer RemoteClient::image_info(uint32_t image_key, std::string_view image_bytes)
{
    ImageAnswer out;
    // Past the image cap it is refused at once, without a failure: the image stays unknown.
    if (image_bytes.size() > m_caps.max_image_bytes) {
        return out;
    }
    std::lock_guard lock(m_lock);
    if (m_failure) {
        return out;
    }
    MessageBuilder m(98, m_caps.max_message);
    m.w().u32(image_key);
    if (!m.text(image_bytes, m_caps.max_image_bytes) || !m.fits()) {
        record_failure_locked(texts::request_past_caps);
        return out;
    }
    auto const answer = round_trip(m.bytes(), 34);
    if (!answer) {
        return out;
    }
    // 2 envelope bytes, the accepted byte and two floats make 11.
    if (answer->size() != 11 || uint8_t((*answer)[2]) > 1) {
        record_failure_locked(texts::answer_did_not_decode);
        return out;
    }
    out.accepted = (*answer)[2] == 1;
    out.width = read_at<float>(*answer, 3);
    out.height = read_at<float>(*answer, 7);
    return out;
}

void RemoteClient::remote_send_canvas(
    uint32_t canvas_id, uint32_t width, uint32_t height, std::span<wire::WireCanvasRecord const> records)
{
    std::lock_guard lock(m_lock);
    if (m_failure) {
        return;
    }
    MessageBuilder m(71, m_caps.max_message);
    m.w().u32(canvas_id);
    m.w().u32(width);
    m.w().u32(height);
    // The byte length of the records is known only after encoding, so its place is reserved here
    // and filled in before sending.
    size_t const length_at = m.w().reserve_u32();
    bool ok = wire::encode_canvas_records(m.w().buffer(), m_caps, records);
    // Takes off what precedes the length field and the field itself. That field starts at 14, so
    // 20 bytes of records give a message of 38, and 38 - 14 - 4 = 20.
    uint64_t const length = m.bytes().size() - length_at - 4;
    ok = ok && length < (uint64_t(1) << 32) && m.fits();
    if (!ok) {
        record_failure_locked(texts::message_past_caps);
        return;
    }
    m.w().patch_u32(length_at, uint32_t(length));
    m_link->send(m.bytes());
}

bool RemoteClient::read_pixels(uint32_t key, int32_t x, int32_t y, int32_t width, int32_t height, std::string& out)
{
    std::lock_guard lock(m_lock);
    if (m_failure) {
        return false;
    }
    // The product is formed in 64 bits. 8192 by 2048 is exactly the limit and passes, 8192 by 2049
    // does not; a side of 0 is allowed. Going past the limit is recorded as a failure and so ends
    // the client's use.
    if (width < 0 || height < 0 || width > 8192 || height > 8192 || int64_t(width) * height > 0x1000000) {
        record_failure_locked(texts::request_past_caps);
        return false;
    }
    MessageBuilder m(99, m_caps.max_message);
    m.w().u32(key);
    m.w().i32(x);
    m.w().i32(y);
    m.w().u32(uint32_t(width));
    m.w().u32(uint32_t(height));
    if (!m.fits()) {
        record_failure_locked(texts::request_past_caps);
        return false;
    }
    auto answer = round_trip(m.bytes(), 35);
    if (!answer) {
        return false;
    }
    // The platform's refusal, a single 0 byte as the body. It is a valid answer, so no failure is
    // recorded and later calls still go out.
    if (answer->size() == 3 && (*answer)[2] == 0) {
        return false;
    }
    // Four bytes per pixel. The limits above keep this at 67108864 or less, which fits the
    // answer's u32 length.
    uint64_t const expected = uint64_t(width) * uint64_t(height) * 4;
    // Size first, so the flag at 2 and the length at 3 can be read; the pixels start at 7. For 4
    // by 3 pixels the length must be 48 and the whole answer 55 bytes.
    if (answer->size() < 7 || (*answer)[2] != 1 || read_at<uint32_t>(*answer, 3) != expected
        || expected > m_caps.max_blob_bytes || answer->size() != 7 + expected) {
        record_failure_locked(texts::answer_did_not_decode);
        return false;
    }
    // The only write to `out`, so it keeps its old content whenever false is returned.
    out.assign(*answer, 7, expected);
    return true;
}

// Like `release_font`, sent without waiting for an answer, and dropped silently once a failure is
// kept.
void RemoteClient::release_canvas(uint32_t canvas_id)
{
    std::lock_guard lock(m_lock);
    if (m_failure) {
        return;
    }
    MessageBuilder m(72, m_caps.max_message);
    m.w().u32(canvas_id);
    if (!m.fits()) {
        record_failure_locked(texts::message_past_caps);
        return;
    }
    m_link->send(m.bytes());
}

}
