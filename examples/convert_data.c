/*
 * Converting host data: records come back in the host's own forms (big-endian HP 3000
 * integers, packed decimals, HP reals), which the kernel's conversions turn into C values and
 * back without talking to the host. This program reads one order of the SALES sample database
 * and decodes its items, then converts a few values both ways.
 *
 *   convert_data [HOST [PORT]]          (default 127.0.0.1 7000)
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <razud32/razud32.h>

static int failed = 0;

static void expect(const char *what, int ok) {
    printf("%-34s %s\n", what, ok ? "ok" : "WRONG");
    if (!ok) failed = 1;
}

int main(int argc, char **argv) {
    /* An order as it is stored: ORDERNO J2, QTY I, PRICE P8, ODATE J2 (yyyymmdd). */
    RzServerDescription server;
    memset(&server, 0, sizeof server);
    server.protocol = RZ_PROTOCOL_TCP;
    strncpy(server.host, argc > 1 ? argv[1] : "127.0.0.1", sizeof server.host - 1);
    strncpy(server.port, argc > 2 ? argv[2] : "7000", sizeof server.port - 1);
    RzLink link;
    RzStatus rc = na_OpenServer(&server, &link);
    char base[] = RZ_BASE("SALES");
    int16_t status[RZ_STATUS_AREA_SIZE / 2];
    int16_t mode = RZ_OPEN_READ;
    if (rc == 0) rc = ra_OpenDB(&link, base, "READER;", &mode, status);
    unsigned char order[14];
    uint16_t noArgument = 0;
    mode = RZ_GET_SERIAL;
    if (rc == 0 && status[0] == 0)
        rc = ra_GetDBRec(&link, base, "ORDERS;", &mode, status, "ORDERNO,QTY,PRICE,ODATE;", order,
                         &noArgument, "");
    if (rc != 0 || status[0] != 0) {
        char text[RZ_MESSAGE_TEXT_SIZE] = "";
        if (rc != 0) GetAPIMsg(&rc, text, NULL);
        fprintf(stderr, "reading an order failed: code %u, condition %d %s\n", (unsigned)rc,
                rc == 0 ? status[0] : 0, text);
        return 1;
    }

    int32_t word32;
    int16_t word16;
    int32_t orderNumber, date;
    int16_t quantity;
    memcpy(&word32, order, 4);
    HPI2toLONG(word32, &orderNumber);      /* J2: 4 bytes, most significant first */
    memcpy(&word16, order + 4, 2);
    HPItoSHORT(word16, &quantity);         /* I: 2 bytes, most significant first */
    int32_t price = HPPtoLONG(4, order + 6, NULL); /* P8: 4 bytes, 7 digits and the sign */
    memcpy(&word32, order + 10, 4);
    HPI2toLONG(word32, &date);
    printf("order %ld: quantity %d, price %ld.%02ld, date %04ld-%02ld-%02ld\n", (long)orderNumber,
           quantity, (long)(price / 100), (long)(price % 100), (long)(date / 10000),
           (long)(date / 100 % 100), (long)(date % 100));
    expect("the order's date is a valid date",
           ValidDate((int16_t)(date % 100), (int16_t)(date / 100 % 100),
                     (int16_t)(date / 10000 % 100)) == 1);

    /* Back to the host's forms. */
    unsigned char packed[4];
    LONGtoHPP(-12345, 4, packed);
    expect("packed -12345 and back", HPPtoLONG(4, packed, NULL) == -12345);

    int32_t hostLong;
    LONGtoHPI2(20261231, &hostLong);
    const unsigned char *b = (const unsigned char *)&hostLong;
    expect("J2 20261231 is big-endian 01 35 29 6F",
           b[0] == 0x01 && b[1] == 0x35 && b[2] == 0x29 && b[3] == 0x6F);

    unsigned char real[4];
    float back = 0;
    SINGLEtoHPR2(2.5f, real);
    uint32_t loaded;
    memcpy(&loaded, real, 4);
    HPR2toSINGLE(loaded, &back);
    expect("HP R2 2.5 and back", back == 2.5f);

    /* ConvertNumeric goes through a decimal text: a packed field to text and a text to an HP
       real (sign, exponent excess 256, fraction). */
    unsigned char decimal[4];
    char text[32] = "";
    rc = ConvertNumeric("I=ASCII INPUT_L=0 O=HPP OUTPUT_L=4;", "-12345", decimal);
    if (rc == 0) rc = ConvertNumeric("I=HPP INPUT_L=4 O=ASCII OUTPUT_L=0;", decimal, text);
    expect("ConvertNumeric text to packed and back", rc == 0 && strcmp(text, "-12345") == 0);
    unsigned char hpReal[4] = {0};
    rc = ConvertNumeric("I=ASCII INPUT_L=0 O=HPR;", "1", hpReal);
    expect("ConvertNumeric 1 to HP real 40 00 00 00",
           rc == 0 && hpReal[0] == 0x40 && hpReal[1] == 0 && hpReal[2] == 0 && hpReal[3] == 0);

    /* Host dates: PHDATE is year * 512 + month * 32 + day. */
    char mmddyy[8] = "123126";
    char coded[16] = "";
    Cvt2AsciiPhDate(mmddyy, coded);
    char decoded[8] = "";
    phdatetomdy(coded, decoded);
    expect("PHDATE of 12/31/26 and back", strncmp(decoded, "123126", 6) == 0);

    mode = RZ_CLOSE_DATABASE;
    ra_CloseDB(&link, base, "@;", &mode, status);
    int32_t reserved = 0;
    na_CloseServer(link.index, &reserved);
    return failed;
}
