/*
 * Fills the function table from the linked library, in member order.
 */
#include "gateway/GatewayLibrary.h"

GatewayFunctions linkedGatewayFunctions() {
    return GatewayFunctions{&fn_x_bind, &fn_x_user_info, &fn_x_money_status, &fn_x_submit_2};
}
