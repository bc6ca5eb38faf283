/*
 * Turns a fetched reply into a parsed tree: the extra header lines are checked first, then the
 * transfer and its status, and then the front of the body is trimmed and the rest goes to the
 * parser. A stage that fails sets the error text and returns false at once. The derived connector
 * only builds a cookie line and hands over to the base Request.
 */
#include "infra/xml_connector.h"

#include <algorithm>

#include "platform/http.h"
#include "platform/text.h"

CSimpleAjaxConnector::CSimpleAjaxConnector() = default;
CSimpleAjaxConnector::~CSimpleAjaxConnector() = default;

CSimpleXmlParser* CSimpleAjaxConnector::CreateParser() { return new CSimpleXmlParser; }
CSimpleXmlParser* CBqamlConnector::CreateParser() { return new CBqamlParser; }

void CSimpleAjaxConnector::SetTransferError(uint32_t code, int status) {
    // The cast to int prints a code above the int range as a negative number, so 0xFFFFFFFF reads
    // as -1.
    error_ = plat::Widen("ErrorCode = " + std::to_string(static_cast<int>(code)) +
                         ", Status Code = " + std::to_string(status));
}

bool CSimpleAjaxConnector::Request(std::u16string_view url, const char16_t* headers, bool quotedBody,
                                   bool byteOrderMark) {
    // Made at the first request, not in the constructor, because a virtual call there would not
    // reach a derived CreateParser.
    if (!parser_) parser_.reset(CreateParser());

    plat::HttpRequest request;
    request.url = plat::Narrow(url);
    if (headers && !plat::ParseHeaderBlock(plat::Narrow(headers), request.headers)) {
        SetTransferError(plat::kHttpErrInvalidParameter, 0);
        return false;
    }
    plat::HttpResponse reply = plat::HttpFetch(request);
    if (!reply.completed || reply.status != 200) {
        SetTransferError(reply.error.code, reply.status);
        return false;
    }

    std::string& body = reply.body;
    std::replace(body.begin(), body.end(), '\0', ' ');  // the body reads as one narrow text
    std::string_view text = body;
    if (byteOrderMark && text.size() > 3) {
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        else if (text.starts_with("\xFF\xFE")) text.remove_prefix(2);
    }
    if (quotedBody) {
        std::size_t quote = text.find('\'');
        if (quote == std::string_view::npos) {
            error_ = u"Can not find body";
            return false;
        }
        // Only the front is cut. From document.write('<r/>'); the parser is given <r/>'); with the
        // tail still on it.
        text.remove_prefix(quote + 1);
    }
    if (!parser_->Parse(text)) {
        error_ = u"Parse Xml Failed";
        return false;
    }
    return true;
}

bool CBqamlConnector::Request(std::u16string_view url, const char16_t* passport, bool quotedBody) {
    std::u16string header;
    if (passport) {
        std::u16string_view value(passport);
        if (std::any_of(value.begin(), value.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; })) {
            SetTransferError(plat::kHttpErrInvalidParameter, 0);
            return false;
        }
        header = u"Cookie: BQS=" + std::u16string(value) + u"\r\n";
    }
    // A null passport gives an empty header text, not a null one, and so no cookie line.
    return CSimpleAjaxConnector::Request(url, header.c_str(), quotedBody, false);
}
