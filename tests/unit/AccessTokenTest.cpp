#include <gtest/gtest.h>

#include "api/AccessToken.h"
#include "api/DmSitef.h"
#include "api/JsonMessage.h"

namespace {

// Tokens signed outside the gateway (Python hmac) under the shared key; "now"
// is 1800000000 seconds after the Unix epoch.
constexpr char kKey[] = "Tm4hWq8ZxB2nLc7VpD5rKs9GyE3fJa6U";
constexpr std::int64_t kNow = 1800000000;
constexpr char kDenied[] = "Acesso não autorizado.";

struct TokenCase {
  const char* name;
  const char* token;
  // Empty: accepted.
  const char* error;
};

const TokenCase kTokenCases[] = {
    {"good HS256",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzYWxlX2lkIjoiMSJ9.L5CElfaqqsC12ZBteXjxD8FCZOtGC4Cx1g-"
     "5TtQQwgg",
     ""},
    {"another key",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzYWxlX2lkIjoiMSJ9.3jEMlddFDZBzx8t3zbnUTvffTdURq_"
     "qB0aw7I1Y6YeY",
     kDenied},
    {"payload changed after signing",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzYWxlX2lkIjoiMiJ9.L5CElfaqqsC12ZBteXjxD8FCZOtGC4Cx1g-"
     "5TtQQwgg",
     kDenied},
    {"signature cut short",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzYWxlX2lkIjoiMSJ9.L5CElfaqqsC12ZBteXjxD8FCZOtGC4Cx1g-"
     "5TtQ",
     kDenied},
    {"HS384 under the shared key",
     "eyJhbGciOiJIUzM4NCIsInR5cCI6IkpXVCJ9.eyJzYWxlX2lkIjoiMSJ9.YYN6PC93YtSuF8YpitcI8nUUkchL9H_3-"
     "SU833U5WJhFde1EFHwdGcmuCzToFdDX",
     "Algoritmo HS384 não aceito: exige chave de pelo menos 384 bits; a chave compartilhada é para "
     "HS256."},
    {"HS512 under the shared key",
     "eyJhbGciOiJIUzUxMiIsInR5cCI6IkpXVCJ9.eyJzYWxlX2lkIjoiMSJ9.Uf8MR2yIilsukJm-_"
     "BoYhjTiF5jI4MgJtMii3fWyVCTOUVnkgOxjP5qE5V_SqapfH15itjNJfc3GseCKitZYXg",
     "Algoritmo HS512 não aceito: exige chave de pelo menos 512 bits; a chave compartilhada é para "
     "HS256."},
    {"alg none, no signature", "eyJhbGciOiJub25lIn0.eyJzYWxlX2lkIjoiMSJ9.",
     "Algoritmo de assinatura não aceito: \"none\". Use HS256."},
    {"RS256 header over an HMAC",
     "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzYWxlX2lkIjoiMSJ9.MC-LpDR8tEokrurMPXPmhgj-"
     "Y80qV04PyosmW2EFLqQ",
     "Algoritmo de assinatura não aceito: \"RS256\". Use HS256."},
    {"no alg in the header",
     "eyJ0eXAiOiJKV1QifQ.eyJzYWxlX2lkIjoiMSJ9.PWLHkq9PSEj71gDhonNVYaJY_sn3ONpza0TUvfgChBw",
     "Campo alg nao encontrado."},
    {"exp one second ago",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJleHAiOjE3OTk5OTk5OTl9.Ai5aIsYH9Wmpk47o0WXj_"
     "CklhmvXrFpZmS5zFTI_M14",
     kDenied},
    {"exp now",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJleHAiOjE4MDAwMDAwMDB9."
     "dY85uRlmRT8uzXDkNTSb5pbsM6MDM7euYQSjI_luEQc",
     kDenied},
    {"exp one second ahead",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJleHAiOjE4MDAwMDAwMDF9.KmoaUHwAgllWwI-"
     "0wLUEtxHkiYOkCjwlKHPEU56l0KM",
     ""},
    {"nbf a minute ahead",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJuYmYiOjE4MDAwMDAwNjB9."
     "1RmShE4NT71pRXCRfR6KSMd6Hf2uOksM_ka8aJJS90c",
     kDenied},
    {"nbf a minute ago",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJuYmYiOjE3OTk5OTk5NDB9.t-"
     "hoKmffvQwjyRwy1dLotetE8zbPebYkwQNXH7xxuVg",
     ""},
    {"exp as a word",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJleHAiOiJ0b21vcnJvdyJ9.sfb4mZWYAbiYUWpT41b-"
     "3i3NBBb6E8KBdjogC_X0WM0",
     "Token de acesso malformado: \"exp\" não é uma data numérica."},
    {"payload is an array",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.WzEsMl0.Lqq46ZlZVQ4bL6bAGrdf76_BL-HCLaOOkGaSC6Klfgs",
     "Token de acesso malformado: conteúdo não é um objeto JSON."},
    {"header is not JSON", "bm90IGpzb24.eyJhIjoxfQ._DBk3NMunHQazBjqekxYNdiNDw1-LZKfEaDsvioDKKU",
     "Token de acesso malformado: cabeçalho não é um objeto JSON."},
    {"header not base64url", "@@@.eyJzYWxlX2lkIjoiMSJ9.L5CElfaqqsC12ZBteXjxD8FCZOtGC4Cx1g-5TtQQwgg",
     "Token de acesso malformado: cabeçalho não está em base64url."},
    {"two parts", "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzYWxlX2lkIjoiMSJ9",
     "Token de acesso malformado: esperadas três partes separadas por \".\"."},
    {"four parts",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzYWxlX2lkIjoiMSJ9.L5CElfaqqsC12ZBteXjxD8FCZOtGC4Cx1g-"
     "5TtQQwgg.x",
     "Token de acesso malformado: esperadas três partes separadas por \".\"."},
    {"empty", "", "Token de acesso malformado: esperadas três partes separadas por \".\"."},
};

TEST(AccessToken, VerifiesHS256AndRefusesEverythingElse) {
  for (const TokenCase& row : kTokenCases) {
    std::string error;
    try {
      VerifyAccessToken(row.token, kKey, kNow);
    } catch (const Exception& refused) {
      error = refused.what();
    }
    EXPECT_EQ(error, row.error) << row.name;
  }
}

TEST(AccessToken, AcceptedTokenGivesItsClaims) {
  const auto claims = VerifyAccessToken(kTokenCases[0].token, kKey, kNow);
  EXPECT_EQ(GetValue(claims, "sale_id"), "1");
}

TEST(AccessToken, CallbackTokenIsHS384OverAnEmptyPayload) {
  // Signed independently with Python's hmac (SHA-384) over the same header and {}.
  EXPECT_EQ(TDmSitef::GenerateJWT(kKey),
            "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzM4NCJ9.e30."
            "XhegQUIEHaagbGgHt5H5DrH6dAsQ-_-G15nW5FsNsGjefibHKZe9I4TUtxDxK1x4");
}

}  // namespace
