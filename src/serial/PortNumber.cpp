/*
 * Reads a signed decimal COM number digit by digit and words the refusal of anything else; the
 * result is stored only once the whole text has passed.
 */
#include "serial/PortNumber.h"

bool ReadPortNumber(std::string_view text, std::int16_t& number)
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        at = 1;
    if (at == text.size())
        return false;
    long value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // Past any port number already: stop before the sum can overflow.
        if (value > 32768)
            return false;
    }
    if (negative)
        value = -value;
    // The loop lets 32768 through because -32768 needs it; without a minus sign it is refused
    // here.
    if (value < -32768 || value > 32767)
        return false;
    number = static_cast<std::int16_t>(value);
    return true;
}

std::string PortNumberError(std::string_view option, std::string_view text)
{
    return std::string(option) + " must be a port number (a whole number from -32768 to 32767), not '" +
           std::string(text) + "'";
}
