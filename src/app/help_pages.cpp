// The two help pages about biorhythms, with the credit footer.
#include "platform/cp857.h"
#include "screens.h"
#include "windows/windows.h"

namespace {

constexpr auto kPage1Title = " Biyoritim nedir ? (1/2)"_cp;
constexpr auto kPage2Title = " Biyoritim nedir ? (2/2)"_cp;

const std::string_view kPage1[] = {
    "",
    "     Biyoritim daha ziyade bir dereceye kadar inanılan bir konu  "_cp,
    " olmasına rağmen, bu sözde bilim son yıllarda umulmadık bir ilgi "_cp,
    " görmüştür. Ama 90 yıla yakın bir geçmişi olduğunu çok az kimse"_cp,
    " bilmektedir."_cp,
    "     Biyoritmi bulan Dr. Molnek (Alman) 'dir ve bunu ilk defa 1897"_cp,
    " yılında açıklamıştır. Tevrani Ostek ile de on yıllık sıkı bir"_cp,
    " arkadaşlığı olan Dr. Molnek, bütün yaşamın 23 ve 28 günlük iki"_cp,
    " temel döneme bağlı bulunduğuna kanaat getirdi. Daha sonra 33"_cp,
    " günlük bir dönem daha bulundu."_cp,
    "     Bu üç dönemden 23 günlük olanı fiziksel, 28 günlük olanı"_cp,
    " duygusal ve 33 günlük olanı zihinsel davranışlara karşı düşmektedir."_cp,
    " Bu davranış dönemlerinin hepsi doğum tarihiyle başlar ve periyodik"_cp,
    " olarak tekrarlanır. Değişimler, periyotları belirtilen günler olan"_cp,
    " düzenli sinüzoidal eğrilerdir."_cp,
};

const std::string_view kPage2[] = {
    "",
    "     Eğriler yatay eksenin üst tarafında bulunduğunda insanlar daha  "_cp,
    " enerjik, canlı, daha duygulu, neşeli olurlar; mantıklı davranırlar;"_cp,
    " çabuk kavrarlar. Doğal olarak, sinüs eğrisinin maksimumdan geçtiği"_cp,
    " günlerde bu davranışlar doruğa ulaşır. Aksine, eğrilerin yatay"_cp,
    " eksenin altında olduğu zamanlarda ise insanlar çabuk yorulurlar"_cp,
    " ve sinirlenirler; huysuzlaşırlar; çabuk alınırlar; mantık hataları"_cp,
    " yaparlar; hatırlamada ve anlamada zorluk çekerler. Minimumdan geçiş"_cp,
    " günleri bu olumsuz durumların en kötü olduğu zamandır. Teoriye göre"_cp,
    " en kritik günler ise eğrilerin yatay ekseni kestiği yani sıfır"_cp,
    " noktasıdır. Bu günler geçişlere karşı düştüğünden genel olarak bir"_cp,
    " kararsız durum söz konusudur."_cp,
    "",
    " Devam etmek için bir tuşa basınız..."_cp,
};

// The footer's credit line fills its 24 columns exactly.
std::string FooterCredit(Machine& m) {
  std::string line = "(C) 1995 " + m.app.creditName;
  line.resize(24, ' ');
  return line;
}

template <std::size_t N>
void ShowPage(Machine& m, std::string_view title, const std::string_view (&lines)[N]) {
  AppState& a = m.app;
  a.helpWindow = OpenBoxWindow(m, {.rows = 15,
                                   .cols = 70,
                                   .top = 5,
                                   .left = 5,
                                   .bottom = 19,
                                   .right = 74,
                                   .border = 1,
                                   .borderColours = {15, 4},
                                   .shadow = true,
                                   .title = title,
                                   .titleColours = {14, 4},
                                   .textColours = {15, 4}});
  for (std::string_view line : lines) WPRINTLN(m.textWindows(), a.helpWindow, line);
  WEXPLODE(m.textWindows(), a.helpWindow);
  keyReadBlocking(m.pc);
  WCOLLAPS(m.textWindows(), a.helpWindow);
}

}  // namespace

void HelpPages(Machine& m) {
  AppState& a = m.app;
  a.footerWindow = OpenBoxWindow(m, {.rows = 1,
                                     .cols = 24,
                                     .top = 23,
                                     .left = 51,
                                     .bottom = 23,
                                     .right = 74,
                                     .border = 4,
                                     .borderColours = {15, 7},
                                     .shadow = true,
                                     .textColours = {11, 7}});
  WPRINT(m.textWindows(), a.footerWindow, FooterCredit(m));
  WEXPLODE(m.textWindows(), a.footerWindow);
  ShowPage(m, kPage1Title, kPage1);
  ShowPage(m, kPage2Title, kPage2);
  WCOLLAPS(m.textWindows(), a.footerWindow);
}
