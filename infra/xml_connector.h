// Web-service requests whose replies are XML: one GET, then the body read as an element tree. The
// body may be a script that carries the document between single quotes.
//
// The connector keeps one parser for its life; each parsed reply replaces the previous tree, so
// nodes of an earlier reply are invalid after the next request. Failures are a false result and an
// error text; a success leaves the text of an earlier failure in place.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "infra/simple_xml.h"

class CSimpleAjaxConnector {
public:
    CSimpleAjaxConnector();
    virtual ~CSimpleAjaxConnector();
    CSimpleAjaxConnector(const CSimpleAjaxConnector&) = delete;
    CSimpleAjaxConnector& operator=(const CSimpleAjaxConnector&) = delete;

    virtual CSimpleXmlParser* CreateParser();

    // `headers`: extra "Name: value" lines (CR LF ended), or null. `quotedBody`: the document starts
    // after the body's first "'". `byteOrderMark`: a leading EF BB BF or FF FE is skipped. True when
    // the reply had status 200 and parsed.
    bool Request(std::u16string_view url, const char16_t* headers, bool quotedBody, bool byteOrderMark);
    bool RequestUrl(std::u16string_view url) { return Request(url, nullptr, false, false); }

    CSimpleXmlNode* GetRoot() const { return parser_ ? parser_->GetRoot() : nullptr; }
    const std::u16string& GetErrorString() const { return error_; }

protected:
    void SetTransferError(uint32_t code, int status);

private:
    std::unique_ptr<CSimpleXmlParser> parser_;
    std::u16string error_;
};

// The maker's web services: the passport travels as the cookie BQS and replies are name/value trees.
class CBqamlConnector : public CSimpleAjaxConnector {
public:
    CSimpleXmlParser* CreateParser() override;
    // A passport with a control character is refused before anything is sent, since it would
    // otherwise add lines of its own to the request.
    bool Request(std::u16string_view url, const char16_t* passport, bool quotedBody);
};
