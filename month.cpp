// Says which month it is and which season of the year that month belongs to.
#include "platform.h"

int main()
{
    using namespace std::chrono;

    const month mon = local_month(current_instant());
    print("Месяц: ", mon, "\nВремя года: ");
    println(mon == December || mon <= February ? "Зима"
            : mon <= May                       ? "Весна"
            : mon <= August                    ? "Лето"
                                               : "Осень");
}
