// The values this system leaves to its implementer, in one place: every deliverable and every test
// peer reads them from here, so they always agree. Keys and passwords here are only the defaults of
// settings; code takes them through those settings, never from this header at the point of use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quor::constants {

// ---- stream cryptors and frames ----

// What version 1's Decrypt reports for a sealed payload shorter than its 10-byte overhead: there
// is no check value to match, so it reads as a bad check value (kCryptorBadCheck).
inline constexpr int kShortSealedPayloadResult = -2;

// ---- end stream cryptors and frames ----


// ---- typed smart streams and the sealed container ----

// Field signature of a smart stream: each value kind shifts the running signature left by its shift and
// XORs its constant (indexed by SmartStreamKind: byte, word, dword, qword, string, blob).
inline constexpr std::array<uint8_t, 6> kSmartStreamSignatureShift = {1, 2, 3, 5, 4, 3};
inline constexpr std::array<uint32_t, 6> kSmartStreamSignatureXor = {
    0xF151478Fu, 0x8EB1534Cu, 0x399E8C25u, 0x9C3AF4E5u, 0x61BCCDB0u, 0x5D5B3ADCu};

// The sealed container's scramble: a table of 16 words, and the constant a zero key is XOR-ed with.
inline constexpr std::array<uint32_t, 16> kSealScrambleTable = {
    0x97BFFF1Cu, 0x1C9956F1u, 0x171E10FAu, 0xF64FAC7Cu, 0xBE66BC5Eu, 0xD7DF39B8u, 0xD25EE24Du, 0xDC32E661u,
    0x5A2ED5E8u, 0x295DB790u, 0x6EC28424u, 0xA8EF002Au, 0xC77F083Cu, 0x091D6040u, 0xB5315A1Du, 0x35B412E8u};
inline constexpr uint32_t kSealDefaultKeyMask = 0x5CB6DD68u;

// Alphabet of a sealed container written as text: one character per 6-bit group.
inline constexpr char kSealedTextAlphabet[65] = "sRikjJVw32yM5uoLPqG-SXpeavE9TcD_YhUW6ZBIrblHgmOQnd071xfFtzN8AK4C";

// ---- end typed smart streams and the sealed container ----


// ---- packet socket ----

// Immediate retries of a host-name look-up that keeps reporting a transient failure.
inline constexpr int kResolveTransientRetries = 5;

// ---- end packet socket ----


// ---- signed tokens ----

// Default of the token signing key setting: the key of a signed token's inner HMAC, 9 characters.
inline constexpr char16_t kDefaultTokenSigningKey[] = u"7NonEJ3NX";

// ---- end signed tokens ----


// ---- machine identity ----

// Tables of the hardware-identifier text and the machine key file. The auth server decodes these
// texts, so it must hold the same tables: never change them. They were made once by Fisher-Yates
// shuffles (for i = n-1 down to 1: swap a[i] with a[rand() % (i + 1)]) driven by the C runtime's rand
// sequence seeded with 0x4D4B: first the 256 byte values, then the alphabet below in its sorted
// A-Z a-z 0-9 - _ order, then 256 times the positions 0..13 (the two unused nibbles are 15).
inline constexpr uint32_t kMachineTablesSeed = 0x4D4B;
inline constexpr char kMachineIdSortedAlphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Substitution table: the key file's body bytes and its folds.
inline constexpr std::array<uint8_t, 256> kMachineKeySubstitution = {
    0xB9, 0x24, 0xCD, 0x96, 0xF9, 0x61, 0xA1, 0x89, 0xC5, 0x6B, 0x2D, 0x0A, 0xD1, 0x3B, 0x84, 0x3A,
    0x87, 0x12, 0x2A, 0x28, 0x9D, 0x31, 0xB7, 0xD4, 0xBD, 0x76, 0x1F, 0xCB, 0x8B, 0x49, 0x72, 0x29,
    0x2C, 0x64, 0x2F, 0x01, 0x86, 0xE6, 0xEB, 0x3F, 0x6D, 0x7D, 0xB6, 0xF1, 0xDF, 0x4E, 0x39, 0xAB,
    0xF0, 0x65, 0xF6, 0xAF, 0xF4, 0x4B, 0x1D, 0x8C, 0xF2, 0x14, 0x15, 0xBC, 0xFB, 0xAD, 0x36, 0x00,
    0xCC, 0xA9, 0xFC, 0x68, 0xFE, 0xA7, 0x04, 0xC6, 0x6A, 0xB4, 0x70, 0x69, 0x0B, 0xBE, 0x5B, 0x74,
    0x85, 0xD0, 0xE0, 0xB0, 0xC4, 0xDA, 0x48, 0x7F, 0x92, 0xBB, 0xCF, 0x60, 0x81, 0x73, 0x5C, 0xB8,
    0x77, 0x46, 0x9A, 0xD3, 0x58, 0xF7, 0x8A, 0xC9, 0x30, 0x1C, 0xB2, 0x62, 0x21, 0xD8, 0xF8, 0xD2,
    0x35, 0xA6, 0x6C, 0xC1, 0x5F, 0x52, 0xA3, 0xA5, 0x75, 0x8F, 0xE1, 0x7A, 0x42, 0x9C, 0x5A, 0x54,
    0x50, 0x2E, 0xD5, 0xE8, 0x7B, 0xA4, 0x8D, 0x43, 0x06, 0x79, 0xAE, 0x71, 0x0D, 0x22, 0x47, 0x44,
    0x4F, 0xA2, 0x78, 0x26, 0x63, 0x27, 0xCA, 0xFF, 0x9B, 0x45, 0xED, 0x4C, 0x38, 0x10, 0x18, 0x0C,
    0x1E, 0xE5, 0x32, 0x16, 0x02, 0x99, 0xF3, 0x9E, 0x6E, 0x09, 0x88, 0xBF, 0xDE, 0x59, 0xC7, 0xFA,
    0xDC, 0x20, 0xDB, 0x82, 0xC0, 0x67, 0x5D, 0xA8, 0xDD, 0x53, 0xEE, 0x41, 0x13, 0x33, 0x90, 0x03,
    0x25, 0xF5, 0xAA, 0x08, 0x4A, 0x0E, 0x34, 0xD6, 0x4D, 0xE4, 0xE3, 0x11, 0xAC, 0x98, 0xB1, 0x80,
    0x19, 0xE7, 0x66, 0x3C, 0x51, 0x57, 0xD9, 0x83, 0x9F, 0xB5, 0xE9, 0xCE, 0x7E, 0x23, 0xE2, 0x91,
    0xEF, 0xC2, 0xEA, 0x7C, 0x55, 0xFD, 0x93, 0x1A, 0x56, 0xB3, 0x07, 0x0F, 0xA0, 0xEC, 0x17, 0x3E,
    0x95, 0x3D, 0x5E, 0xC8, 0xD7, 0x40, 0x1B, 0x37, 0x94, 0x6F, 0x05, 0x2B, 0x97, 0xC3, 0xBA, 0x8E,
};


// Alphabet of the 23-character text: one character per 6-bit group.
inline constexpr char kMachineIdAlphabet[65] = "BCvkQcFwz0SpjnfdRLGVbZl8mIPOoN1E6M72DXUaWYtH-_e9irs5yqTKuAx43hgJ";

// Position table: entry s, as 16 nibbles lowest first, says where record byte i goes in the block
// (the first 14 nibbles are a permutation of 0..13, the others are the invalid position 15).
inline constexpr std::array<uint64_t, 256> kMachineIdPositions = {
    0xFFC3186729AB504DULL, 0xFFA27DB63018459CULL, 0xFF89CA12B73D4506ULL, 0xFF401BD8239CA657ULL,
    0xFF5C4127908D3AB6ULL, 0xFFB749C81205A6D3ULL, 0xFF27D9B08C6A3514ULL, 0xFF70D24C6A319B58ULL,
    0xFF32518B69074ADCULL, 0xFF5B9A8D71C04236ULL, 0xFF69584C73A2B0D1ULL, 0xFF8AD0C74B163952ULL,
    0xFF28574D3A6B91C0ULL, 0xFF895C176B4320ADULL, 0xFF9B51A20C64873DULL, 0xFFD835A1726C4B90ULL,
    0xFF1BC53A2807D496ULL, 0xFFCBD174295A3806ULL, 0xFF70CDA32619B458ULL, 0xFF75C8A41D609B32ULL,
    0xFFA731D4C59B0286ULL, 0xFFA6B9DC30815247ULL, 0xFFBA81C327D59604ULL, 0xFFA58B47931D20C6ULL,
    0xFF1096BD4A35287CULL, 0xFFB32A9816570D4CULL, 0xFF0672541BC9A8D3ULL, 0xFFD1285AB7C60349ULL,
    0xFF7C8B2401A5D963ULL, 0xFFAD209B73C18564ULL, 0xFF0596DBA2134C78ULL, 0xFFBD61A2759843C0ULL,
    0xFF3816B259AC40D7ULL, 0xFF180C395BD4267AULL, 0xFF7201598AD4B63CULL, 0xFF57063DA9B84C21ULL,
    0xFF3052BD19A487C6ULL, 0xFF3D0C8976A4B251ULL, 0xFF7AC648051B32D9ULL, 0xFF3BA4782509D16CULL,
    0xFF349CD7B065A218ULL, 0xFFA85219DB604C37ULL, 0xFFAC239B6401D857ULL, 0xFFA9D45B63017C28ULL,
    0xFF30467D192BAC85ULL, 0xFF35CD908762A1B4ULL, 0xFF713A8D25C6B940ULL, 0xFF2D304BA81C6795ULL,
    0xFFBC520D936A1487ULL, 0xFF09B4A8267C51D3ULL, 0xFFD463027B8A519CULL, 0xFF4A780329B1C56DULL,
    0xFF1D275946BA8C30ULL, 0xFF58B0A973C2164DULL, 0xFF6B15D2098A47C3ULL, 0xFF946DC7128B035AULL,
    0xFFD3102AB796C845ULL, 0xFF127B5D36489C0AULL, 0xFFDC9374586102BAULL, 0xFF01826CA49573DBULL,
    0xFF546BC81A2D7390ULL, 0xFF53721CAD40B986ULL, 0xFFD14587360C9AB2ULL, 0xFF0469732DB1C58AULL,
    0xFF43892D716CB0A5ULL, 0xFF23581BADC97406ULL, 0xFF017BA5382CD964ULL, 0xFF653AD1980B7C24ULL,
    0xFF2743985A0BD1C6ULL, 0xFF032451A6D9C78BULL, 0xFF91B5DA7038C246ULL, 0xFFA6D9803C1274B5ULL,
    0xFF5624D9B018C3A7ULL, 0xFFA105D496CB7328ULL, 0xFF7892CD140536BAULL, 0xFF9AC43170B6528DULL,
    0xFFA6D3147082C95BULL, 0xFF3769D145C2A8B0ULL, 0xFFD173B45820C9A6ULL, 0xFFA7D046B318529CULL,
    0xFF253AB817C0D496ULL, 0xFF5AB2794836D0C1ULL, 0xFFA80934B12657DCULL, 0xFF0D9A21367B54C8ULL,
    0xFFBC6D59243087A1ULL, 0xFFD4280B6C91753AULL, 0xFFAC3024167DB895ULL, 0xFF29C07BA683154DULL,
    0xFFD51CA846B30972ULL, 0xFF5BA74189C20D63ULL, 0xFF34C018792A6DB5ULL, 0xFFAC8B1D57306429ULL,
    0xFF2B965DAC073814ULL, 0xFFC298A716D340B5ULL, 0xFF6A3BD547C19208ULL, 0xFFA6C02315D7B849ULL,
    0xFF346871D502C9BAULL, 0xFF69B205371AD48CULL, 0xFF53286714CDB0A9ULL, 0xFF392AD8CB047165ULL,
    0xFF28D5C9647B310AULL, 0xFF1C78AD0346529BULL, 0xFFAC47B236D81590ULL, 0xFFC92516BAD47380ULL,
    0xFF754D638BAC9021ULL, 0xFFA2C95083B76D41ULL, 0xFF5DA79BC3160248ULL, 0xFFA74D068935BC21ULL,
    0xFF9A165B4302C8D7ULL, 0xFF26C45A18970BD3ULL, 0xFF86294C71AB05D3ULL, 0xFF81356A7B4C0D29ULL,
    0xFFA1B570826D94C3ULL, 0xFF281C5607D9A3B4ULL, 0xFF1695D8AC430B27ULL, 0xFF9DA24653C0178BULL,
    0xFF29134B8ADC6705ULL, 0xFFD5740C1B36A928ULL, 0xFF86A357BD04291CULL, 0xFF40D8159236CB7AULL,
    0xFFC0BA5193D26874ULL, 0xFF231450CD7B968AULL, 0xFFC15D4B092738A6ULL, 0xFF701C352B689D4AULL,
    0xFF1376DC504B9A82ULL, 0xFFB36072D4C59A18ULL, 0xFF08C6B21D9347A5ULL, 0xFFC93D75B481026AULL,
    0xFF4A891D6B532C07ULL, 0xFF7DC32AB0594186ULL, 0xFF930D67158BA2C4ULL, 0xFF2648C0BA37D915ULL,
    0xFF781C529AD03B46ULL, 0xFF21AD48359B67C0ULL, 0xFF7ACB6053D14289ULL, 0xFF90A6C2B5D73841ULL,
    0xFFB105A87C6D2349ULL, 0xFFDCB9A826374051ULL, 0xFF7A923851DB046CULL, 0xFF19B507432A6C8DULL,
    0xFF4936180725DCBAULL, 0xFF48657C93D20AB1ULL, 0xFF9C3DB218A45706ULL, 0xFF0D7BC68A325941ULL,
    0xFF028365C9D4AB71ULL, 0xFFA28D719C634B05ULL, 0xFFBD769301C84A52ULL, 0xFF72D9360A4CB158ULL,
    0xFFD45B081A29C367ULL, 0xFF8D16B0A532479CULL, 0xFF4C69257D3B018AULL, 0xFF2049A63DB715C8ULL,
    0xFF87C9AD52B13460ULL, 0xFF986B5702C3D4A1ULL, 0xFFA7B1240695CD38ULL, 0xFF928A05C731B46DULL,
    0xFF96B8450723DA1CULL, 0xFF9B4375DC021A86ULL, 0xFF0CD78429B1A365ULL, 0xFF273B8510A9C6D4ULL,
    0xFFC506B92A3D4871ULL, 0xFFA5B8321CD04976ULL, 0xFF50A28D1C97364BULL, 0xFF3491762D850CBAULL,
    0xFFA34CB9156D0827ULL, 0xFF61DAC852B47039ULL, 0xFFD6A539BC284710ULL, 0xFF2C3750849B6A1DULL,
    0xFF4A56CDB0938712ULL, 0xFF72B8035A1C469DULL, 0xFFCA1D90827354B6ULL, 0xFF1B87DA0C324956ULL,
    0xFF598D164732CB0AULL, 0xFF2CB43A6910D578ULL, 0xFFAB0582913D46C7ULL, 0xFFC5D7BA92043816ULL,
    0xFFC07BD2185496A3ULL, 0xFFA204D87C615B39ULL, 0xFFC60514B7A9D238ULL, 0xFF708AD23B5C1649ULL,
    0xFFA65D3B91C40728ULL, 0xFF29D80473B15A6CULL, 0xFF52C94D8B761A03ULL, 0xFF16075DA48B29C3ULL,
    0xFFD2B45836A19C07ULL, 0xFF4930C82D517A6BULL, 0xFF4CD0827561B9A3ULL, 0xFFC7842359B1DA60ULL,
    0xFFBC62879D34A051ULL, 0xFF6D917AC043825BULL, 0xFF56BD89C30412A7ULL, 0xFF0469D3821CBA75ULL,
    0xFF72086A9B4D1C53ULL, 0xFF375128A69BC04DULL, 0xFF7B1A2C9356D048ULL, 0xFFB43A86CD709251ULL,
    0xFF063C14B925DA87ULL, 0xFF49C1A062B35D78ULL, 0xFFA5C96D3804127BULL, 0xFF85CB1904762D3AULL,
    0xFF1974DC5BA68230ULL, 0xFFB968C2134D5A70ULL, 0xFF01DA758639BC24ULL, 0xFFD061AB3758C942ULL,
    0xFF3A2D698C1057B4ULL, 0xFF903AC8641725BDULL, 0xFF8B7D93410C62A5ULL, 0xFFC8ADB134076952ULL,
    0xFF4961BCD08723A5ULL, 0xFF14953D82B7AC06ULL, 0xFF0615234A7CD9B8ULL, 0xFFDC35B47A806192ULL,
    0xFFC5241063DBA987ULL, 0xFF189BA53764C20DULL, 0xFF6A4B7359D2018CULL, 0xFF169520487BD3ACULL,
    0xFFB91D5A048C3267ULL, 0xFFD86132A9570BC4ULL, 0xFF572613D8CB490AULL, 0xFFBCA432810576D9ULL,
    0xFFC3B1720DA95846ULL, 0xFFB17528C493A6D0ULL, 0xFF3451C782D96B0AULL, 0xFFC9723A0D18B546ULL,
    0xFF02D867C94315ABULL, 0xFF75B6130A2D98C4ULL, 0xFFA43872B69C50D1ULL, 0xFF4539D7BAC08216ULL,
    0xFF76B85012349ADCULL, 0xFF1924036587DABCULL, 0xFF346B8C759D102AULL, 0xFF703B425AC6918DULL,
    0xFF51A064B8D9C273ULL, 0xFF97043CA8DB2561ULL, 0xFFC34A67501DB982ULL, 0xFF57AD8049B2C631ULL,
    0xFFBD75281603C4A9ULL, 0xFF98014BCDA67352ULL, 0xFFD4278596BA3C01ULL, 0xFF0167C59B82D4A3ULL,
    0xFF354A2B86C097D1ULL, 0xFF160239C7A5B84DULL, 0xFF41A8D357C902B6ULL, 0xFF03B754CD9A6128ULL,
    0xFF3079D82A6C541BULL, 0xFF49A27D16308BC5ULL, 0xFF32C79B65D8A014ULL, 0xFF34B259D67CA810ULL,
    0xFF384BCAD7095612ULL, 0xFF8C914637A0B25DULL, 0xFF36CD57291084ABULL, 0xFF206D74AC9183B5ULL,
    0xFF3A698250C4BD71ULL, 0xFFC24BD8905A7163ULL, 0xFF92C40B35617D8AULL, 0xFF49785C0BA2D316ULL,
};

// Default of the library setting that names the address GetDefaultHWID routes toward. Only the route
// is looked up (nothing is sent); a documentation address follows the default route.
inline constexpr char kDefaultHwidTarget[] = "192.0.2.1";

// ---- end machine identity ----


// ---- locales, folders and server addresses ----

// Default of the plug-in site setting: where the plug-in's version document is fetched from (the
// path "/brastelplug/install/version.xml" is fixed). A reserved ".example" name, so nothing is
// sent anywhere until a deployment sets its own site.
inline constexpr char16_t kDefaultPlugInSite[] = u"http://platform.brastel.example";

// ---- end locales, folders and server addresses ----


// ---- error and log reports ----

// The report configuration is fetched on the starter's thread: the longest silence of its server,
// and the largest document read (anything longer turns reports off).
inline constexpr uint32_t kReportConfigTimeoutMs = 5000;
inline constexpr std::size_t kReportConfigMaxBytes = 256 * 1024;
// Longest silence of the report server during one report; a stop cancels the report sooner.
inline constexpr uint32_t kReportRequestTimeoutMs = 10000;
// Slice of the report worker's wait for work or a stop.
inline constexpr int kReportWorkerWaitSliceMs = 5000;
// What stands in a report or a log line for the value of a password or passport.
inline constexpr char16_t kMaskedSecret[] = u"****";
// Dump file names carry the tick count; a name already taken is retried with the next tick, up
// to this many times, so a second dump within one tick never replaces the first.
inline constexpr uint32_t kLogDumpNameAttempts = 64;

// ---- end error and log reports ----


// ---- game information ----

// Default of the portal home setting: the home address of a game code that resolves to no record.
inline constexpr char16_t kDefaultPortalHomeUrl[] = u"http://www.brastel.example/";

// ---- end game information ----


// ---- call scramble ----

// Addend of the scramble of a call frame in the shared call area: byte i is XOR-ed with the low 8
// bits of i + this value. The client library and the service must hold the same value.
inline constexpr uint8_t kCallScrambleAddend = 0x5B;

// ---- end call scramble ----

// ---- portal hosts ----

// The maker's web portal, each with its scheme and without a trailing slash. The login host takes
// the passport in its query, so it is reached over HTTPS only.
inline constexpr char16_t kPortalUserPageHost[] = u"http://my.brastel.example";
inline constexpr char16_t kPortalUserPageSecureHost[] = u"https://my.brastel.example";
inline constexpr char16_t kPortalHelpHost[] = u"http://help.brastel.example";
inline constexpr char16_t kPortalMemberHost[] = u"https://member.brastel.example";
inline constexpr char16_t kPortalMainHost[] = u"http://www.brastel.example";
inline constexpr char16_t kPortalClubHost[] = u"http://club.brastel.example";
inline constexpr char16_t kPortalLoginHost[] = u"https://login.brastel.example";
// Where guild marks are kept: "<host>/<Data01|Data02>/<export folder>/GuildMark/...".
inline constexpr char16_t kStorageHost[] = u"http://storage.brastel.example";
inline constexpr char16_t kStorageExportFolder[] = u"Export";
// The maker's web domain, as the start page's host the system-information report names ends in it.
inline constexpr char16_t kMakerWebDomainSuffix[] = u".brastel.example";
// The cookie of the statistics service in which a page-view hit carries the user's number.
inline constexpr char kStatisticsCookieName[] = "QSTA";

// ---- end portal hosts ----

// ---- per-user folder ----

// The per-user folder's name scramble: the value of serial 0, and the masks a serial is XOR-ed with
// for the low and the high half. Every build that reads a user's existing files must keep them.
inline constexpr uint64_t kUserDataNoSerialValue = 0x5A17C0DE00F1E2D3ULL;
inline constexpr uint32_t kUserDataLowMask = 0x3E9A5C71u;
inline constexpr uint32_t kUserDataHighMask = 0x7B1D24C9u;

// ---- end per-user folder ----

}  // namespace quor::constants
