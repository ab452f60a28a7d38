# Makes the certificates the tests use, with the openssl command, into OUT_DIR:
#   test-ca        the test CA that tests add to the client's roots
#   other-ca       an unrelated CA, for a client that trusts the wrong root
#   loopback       server certificate from test-ca for 127.0.0.1 and localhost
#   wrong-host     server certificate from test-ca for another host name only
# Each as <name>.pem, with its key as <name>.key. P-256 keys keep generation quick.
#   cmake -DOPENSSL=<openssl> -DOUT_DIR=<dir> -P make_test_pki.cmake
cmake_minimum_required(VERSION 3.25)

file(MAKE_DIRECTORY "${OUT_DIR}")
set(config "${OUT_DIR}/openssl.cnf")
file(WRITE "${config}" "\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[loopback_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
[wrong_host_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong-host.example
authorityKeyIdentifier = keyid
")

function(run)
  execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY "${OUT_DIR}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${errors}")
  endif()
endfunction()

function(make_key name)
  run(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ${name}.key)
endfunction()

function(make_ca name common_name)
  make_key(${name})
  run(req -config openssl.cnf -x509 -new -key ${name}.key -subj "/CN=${common_name}"
      -days 3650 -sha256 -extensions ca_ext -out ${name}.pem)
endfunction()

function(make_server name common_name extensions)
  make_key(${name})
  run(req -config openssl.cnf -new -key ${name}.key -subj "/CN=${common_name}" -out ${name}.csr)
  string(RANDOM LENGTH 16 ALPHABET 0123456789abcdef serial)
  run(x509 -req -in ${name}.csr -CA test-ca.pem -CAkey test-ca.key -set_serial 0x${serial}
      -days 3650 -sha256 -extfile openssl.cnf -extensions ${extensions} -out ${name}.pem)
endfunction()

make_ca(test-ca "Vozero Test CA")
make_ca(other-ca "Unrelated Test CA")
make_server(loopback "127.0.0.1" loopback_ext)
make_server(wrong-host "wrong-host.example" wrong_host_ext)
