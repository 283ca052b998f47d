# Brings three rules of the generated code in line with the service's rules:
#  - a structure reader checks the element's xsi:type against the type its caller expects (the
#    generator leaves the expected type unused): a response element, a structure member or an
#    array item whose xsi:type names another type fails with a type mismatch;
#  - an object code's text that is no name of its enumeration is taken as a decimal number
#    without a range check, and an empty text reads as 0;
#  - the object-code enumerations are 32-bit integers (a fixed underlying type), so that every
#    number, named or not, is a valid value of them;
#  - the type dispatch of independent elements knows the arrays and the byte array by their wire
#    types (a SOAP-encoded array by its item type, the byte array by "xsd:unsignedByte" or a base64
#    type), not only by their C type names, so that a multi-reference element read before its
#    href is kept under its id (src/serializers.cpp, zmut5x_GetWireTypedElement).
# Stops the build when the generated code has another form, so that no rule is lost silently.
#   cmake -DDIR=<folder of the generated code> -P generated_rules.cmake
file(READ ${DIR}/soapStub.h stub)
string(REGEX MATCHALL "\nenum zmut5api__[A-Za-z]+ {" enums "${stub}")
list(LENGTH enums count)
if(NOT count EQUAL 7)
  message(FATAL_ERROR "generated_rules.cmake: ${count} object-code enumerations instead of 7")
endif()
string(REGEX REPLACE "\nenum (zmut5api__[A-Za-z]+) {" "\nenum \\1 : int {" stub "${stub}")
file(WRITE ${DIR}/soapStub.h "${stub}")

set(FILE ${DIR}/soapC.cpp)
file(READ ${FILE} text)

function(replace_all what with)
  string(FIND "${text}" "${what}" first)
  if(first EQUAL -1)
    message(FATAL_ERROR "generated_rules.cmake: no \"${what}\" in the generated code")
  endif()
  string(REPLACE "${what}" "${with}" text "${text}")
  set(text "${text}" PARENT_SCOPE)
endfunction()

replace_all("if (soap_element_begin_in(soap, tag, 0, NULL))\n\t\treturn NULL;\n\t(void)type; /* appease -Wall -Werror */"
            "if (soap_element_begin_in(soap, tag, 0, type))\n\t\treturn NULL;")

string(REGEX MATCHALL "if \\(soap_s2int\\(soap, s, &n\\) \\|\\| n < 0 \\|\\| n > [0-9]+\\)" ranges "${text}")
list(LENGTH ranges count)
if(NOT count EQUAL 7)
  message(FATAL_ERROR "generated_rules.cmake: ${count} object-code range checks instead of 7")
endif()
string(REGEX REPLACE " \\|\\| n < 0 \\|\\| n > [0-9]+\\)" ")" text "${text}")
# The seven object-code readers are the only users of SOAP_EMPTY.
string(REGEX MATCHALL "SOAP_EMPTY" empties "${text}")
list(LENGTH empties count)
if(NOT count EQUAL 7)
  message(FATAL_ERROR "generated_rules.cmake: ${count} empty-text refusals instead of 7")
endif()
replace_all("else if (!*s)\n\t\treturn soap->error = SOAP_EMPTY;" "else if (!*s)\n\t\t*a = {};")

replace_all("SOAP_FMAC3 void * SOAP_FMAC4 soap_getelement(struct soap *soap, const char *tag, int *type)\n{"
            "void *zmut5x_GetWireTypedElement(struct soap *soap, const char *tag, int *type);\nSOAP_FMAC3 void * SOAP_FMAC4 soap_getelement(struct soap *soap, const char *tag, int *type)\n{")
replace_all("{\tconst char *t = soap->type;\n\t\tif (!*t)\n\t\t\tt = soap->tag;\n"
            "{\tconst char *t = soap->type;\n\t\tif (!*t)\n\t\t\tt = soap->tag;\n\t\tif (void *wire_typed = zmut5x_GetWireTypedElement(soap, tag, type))\n\t\t\treturn wire_typed;\n\t\tif (*type)\n\t\t\treturn NULL;\n")
file(WRITE ${FILE} "${text}")
