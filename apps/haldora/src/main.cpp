#include "app/app.hpp"

int main() {
  haldora::app::App app;
  return haldora::app::run(app);
}
