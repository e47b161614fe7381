// The decoder of the account answer: a refusal, or an XML card read by
// position, whose balance and daily charge give the days of service left.
#include "client/core/Account.h"
#include "client/core/AccountNumbers.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <exception>
#include <memory>
#include <optional>

namespace {

// libxml2 prints some of its messages to stderr unless a handler takes them.
// Its handlers are kept per thread, so each decode installs its own on its
// thread and puts the previous ones back afterwards. A failed parse is all
// the decoder needs to know; the messages themselves are dropped.
class XmlMessagesSwallowed {
public:
    XmlMessagesSwallowed()
        : structured_(xmlStructuredError), structuredContext_(xmlStructuredErrorContext), generic_(xmlGenericError),
          genericContext_(xmlGenericErrorContext)
    {
        xmlSetStructuredErrorFunc(nullptr, &Drop);
        xmlSetGenericErrorFunc(nullptr, &DropGeneric);
    }
    ~XmlMessagesSwallowed()
    {
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
        xmlSetGenericErrorFunc(genericContext_, generic_);
    }
    XmlMessagesSwallowed(const XmlMessagesSwallowed &) = delete;
    XmlMessagesSwallowed &operator=(const XmlMessagesSwallowed &) = delete;

private:
    static void Drop(void *, xmlErrorPtr) {}
    static void DropGeneric(void *, const char *, ...) {}

    xmlStructuredErrorFunc structured_;
    void *structuredContext_;
    xmlGenericErrorFunc generic_;
    void *genericContext_;
};

struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct XmlParserFree {
    void operator()(xmlParserCtxt *parser) const { xmlFreeParserCtxt(parser); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// libxml2 appends a CDATA section that directly follows another to it, so
// "<![CDATA[a]]><![CDATA[b]]>" would be one node. Here every section is a
// node of its own, as it is in the document: two of them in a value make it
// unreadable, and each counts for the positions. The reading parser hands
// over a whole section in one call.
void AddCdataSection(void *context, const xmlChar *value, int length)
{
    auto *parser = static_cast<xmlParserCtxt *>(context);
    if (parser->node == nullptr)
        return;
    xmlNode *section = xmlNewCDataBlock(parser->myDoc, value, length);
    if (section == nullptr || xmlAddChild(parser->node, section) == nullptr) {
        xmlFreeNode(section);
        parser->wellFormed = 0; // out of memory: the answer counts as unreadable
        xmlStopParser(parser);
    }
}

void InitXmlOnce()
{
    static const bool done = (xmlInitParser(), true);
    (void)done;
}

// Parses the answer as it stands: the encoding is the one the document
// declares (byte-order mark or declaration), UTF-8 otherwise. No network,
// no DTD loading, no entity substitution (references stay nodes of their
// own), no recovery from errors and no lifting of the parser's size limits.
XmlDoc ParseAnswer(const std::string &answer)
{
    if (answer.empty() || answer.size() > static_cast<size_t>(INT_MAX))
        return nullptr;
    InitXmlOnce();
    XmlMessagesSwallowed quiet;
    std::unique_ptr<xmlParserCtxt, XmlParserFree> parser(xmlNewParserCtxt());
    if (!parser)
        return nullptr;
    parser->sax->cdataBlock = &AddCdataSection;
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    XmlDoc doc(
        xmlCtxtReadMemory(parser.get(), answer.data(), static_cast<int>(answer.size()), nullptr, nullptr, options));
    // An undeclared namespace prefix leaves the document well-formed XML 1.0
    // but not a readable namespaced document: refuse it as well.
    if (!doc || !parser->wellFormed || !parser->nsWellFormed)
        return nullptr;
    return doc;
}

// Text made only of white space between elements does not count as a node:
// line breaks and indentation must not shift the positions.
bool IsBlankText(const xmlNode *node)
{
    if (node->type != XML_TEXT_NODE || node->content == nullptr)
        return false;
    for (const xmlChar *c = node->content; *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
            return false;
    }
    return true;
}

// Child `index` of a node, counting nodes of every kind in document order
// except blank text. Only elements have children: an entity reference is
// never expanded, so it has none.
const xmlNode *ChildAt(const xmlNode *node, size_t index)
{
    if (node == nullptr || node->type != XML_ELEMENT_NODE)
        return nullptr;
    for (const xmlNode *child = node->children; child != nullptr; child = child->next) {
        if (IsBlankText(child))
            continue;
        if (index-- == 0)
            return child;
    }
    return nullptr;
}

std::string ContentOf(const xmlNode *node)
{
    return node->content ? reinterpret_cast<const char *>(node->content) : std::string();
}

// The text of a value node, or nothing when it cannot be read. libxml2
// hands out UTF-8, the code page of the texts here.
std::optional<std::string> ValueText(const xmlNode *value)
{
    switch (value->type) {
    case XML_ELEMENT_NODE: {
        const xmlNode *only = ChildAt(value, 0);
        if (only == nullptr)
            return std::string();
        if (ChildAt(value, 1) != nullptr || (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE))
            return std::nullopt;
        return ContentOf(only);
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return ContentOf(value);
    default:
        // An entity reference: its text would need the entity, which is
        // never loaded or expanded.
        return std::nullopt;
    }
}

// Reads the value (child 1) of one entry of the card into a field, which is
// assigned at once so that a card that breaks off later keeps it.
bool ReadEntry(const xmlNode *card, size_t entry, std::string &field)
{
    const xmlNode *value = ChildAt(ChildAt(card, entry), 1);
    if (value == nullptr)
        return false;
    std::optional<std::string> text = ValueText(value);
    if (!text)
        return false;
    field = std::move(*text);
    return true;
}

int DecodeCard(const std::string &answer, TAccountData &data, double *dailyChargeOut)
{
    const XmlDoc doc = ParseAnswer(answer);
    if (!doc)
        return ACC_BAD_FORMAT;
    const xmlNode *card = ChildAt(xmlDocGetRootElement(doc.get()), 0);

    std::string chargeText;
    if (!ReadEntry(card, 0, data.FIO) || !ReadEntry(card, 3, data.Rate) || !ReadEntry(card, 2, data.Deposit) ||
        !ReadEntry(card, 5, data.UID) || !ReadEntry(card, 4, chargeText))
        return ACC_BAD_FORMAT;
    const std::optional<double> dailyCharge = ReadDoubleNumber(chargeText);
    if (!dailyCharge || !ReadEntry(card, 7, data.NewsHref))
        return ACC_BAD_FORMAT;

    data.Days = DaysOfService(data.Deposit, *dailyCharge);
    if (dailyChargeOut)
        *dailyChargeOut = *dailyCharge;
    return ACC_OK;
}

} // namespace

int DecodeAccountAnswer(const std::string &answer, TAccountData &data)
{
    return DecodeAccountAnswer(answer, data, nullptr);
}

int DecodeAccountAnswer(const std::string &answer, TAccountData &data, double *dailyCharge)
{
    data.NewsHref.clear();
    if (!answer.empty() && answer[0] == '0')
        return ACC_BAD_LOGIN;
    try {
        return DecodeCard(answer, data, dailyCharge);
    } catch (const std::exception &) {
        // Only running out of memory can get here; the card is unreadable.
        return ACC_BAD_FORMAT;
    }
}
