"""A test CA of the run's own and the server certificates it signs, and making
each build trust it for the run: the Linux build through the system's store
(its curl reads no other), the exe through the Wine prefix's ROOT store in the
registry (what Wine's crypt32 reads). Both are undone afterwards.

While the CA is in the system's store, any Wine program that loads the root
store copies it into its prefix for good: keep that time short."""
import datetime
import hashlib
import pathlib
import shutil
import ssl
import subprocess

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

SYSTEM_CA = pathlib.Path("/usr/local/share/ca-certificates/dorvanelle-test-ca.crt")
ROOT_KEY = r"HKLM\Software\Microsoft\SystemCertificates\Root\Certificates"


def _key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def _name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


class TestCA:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.key = _key()
        now = datetime.datetime.now(datetime.timezone.utc)
        self.cert = (x509.CertificateBuilder()
                     .subject_name(_name("Dorvanelle test CA")).issuer_name(_name("Dorvanelle test CA"))
                     .public_key(self.key.public_key()).serial_number(x509.random_serial_number())
                     .not_valid_before(now - datetime.timedelta(days=1))
                     .not_valid_after(now + datetime.timedelta(days=2))
                     .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                     .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True,
                                                  crl_sign=True, content_commitment=False,
                                                  key_encipherment=False, data_encipherment=False,
                                                  key_agreement=False, encipher_only=False,
                                                  decipher_only=False), critical=True)
                     .sign(self.key, hashes.SHA256()))
        self.pem = self.cert.public_bytes(serialization.Encoding.PEM)
        self.der = self.cert.public_bytes(serialization.Encoding.DER)

    def server(self, kind, name="localhost"):
        """An SSLContext for a server with a certificate of `kind`: "good",
        "expired", "wrong-name" (for another host) or "self-signed"."""
        key = _key()
        now = datetime.datetime.now(datetime.timezone.utc)
        before, after = now - datetime.timedelta(days=1), now + datetime.timedelta(days=1)
        if kind == "expired":
            before, after = now - datetime.timedelta(days=30), now - datetime.timedelta(days=2)
        host = "wrong.invalid" if kind == "wrong-name" else name
        issuer, signer = (_name(host), key) if kind == "self-signed" else (self.cert.subject, self.key)
        cert = (x509.CertificateBuilder().subject_name(_name(host)).issuer_name(issuer)
                .public_key(key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(before).not_valid_after(after)
                .add_extension(x509.SubjectAlternativeName([x509.DNSName(host)]), critical=False)
                .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                               critical=False)
                .sign(signer, hashes.SHA256()))
        cert_file = self.folder / f"{kind}.crt"
        key_file = self.folder / f"{kind}.key"
        chain = cert.public_bytes(serialization.Encoding.PEM)
        if kind != "self-signed":
            chain += self.pem
        cert_file.write_bytes(chain)
        key_file.write_bytes(key.private_bytes(serialization.Encoding.PEM,
                                               serialization.PrivateFormat.TraditionalOpenSSL,
                                               serialization.NoEncryption()))
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        # Wine 8's WinHTTP speaks TLS 1.0 to 1.2 only.
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(cert_file, key_file)
        return ctx

    # -- trust -------------------------------------------------------------------

    def trust_system(self):
        if shutil.which("update-ca-certificates") is None:
            raise RuntimeError("update-ca-certificates is missing (apt-get install ca-certificates)")
        SYSTEM_CA.write_bytes(self.pem)
        subprocess.run(["update-ca-certificates"], check=True, capture_output=True, timeout=120)

    @staticmethod
    def untrust_system():
        if SYSTEM_CA.exists():
            SYSTEM_CA.unlink()
        # --fresh also removes the links the earlier run left in /etc/ssl/certs.
        subprocess.run(["update-ca-certificates", "--fresh"], check=False, capture_output=True,
                       timeout=300)

    def _thumb(self):
        return hashlib.sha1(self.der).hexdigest().upper()

    def trust_wine(self, wine_run):
        """The certificate as crypt32 keeps it in the registry: a property list
        whose entry 32 (the encoded certificate) is all it needs."""
        blob = (32).to_bytes(4, "little") + (1).to_bytes(4, "little") + \
            len(self.der).to_bytes(4, "little") + self.der
        reg = self.folder / "ca.reg"
        hexed = ",".join(f"{b:02x}" for b in blob)
        key = ROOT_KEY.replace("HKLM", "HKEY_LOCAL_MACHINE")
        reg.write_text(f"REGEDIT4\n\n[{key}\\{self._thumb()}]\n\"Blob\"=hex:{hexed}\n",
                       encoding="ascii")
        subprocess.run([str(wine_run), "reg", "import", _winpath(reg)], check=True,
                       capture_output=True, timeout=120)

    def untrust_wine(self, wine_run):
        subprocess.run([str(wine_run), "reg", "delete", f"{ROOT_KEY}\\{self._thumb()}", "/f"],
                       check=False, capture_output=True, timeout=120)


def _winpath(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")
