// The about box: the product's name, its version with the build number, the
// logo on white, and buttons for the credits page and the maker's web site.
#pragma once
#include <QDialog>
#include <QSvgRenderer>

class QLabel;
class QPushButton;

// The build number of the program: the fourth number of its version (stage
// times 100 plus build, as the version resource writes it).
int GetFileBuildNumber();

class CQVAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 1000;
    static constexpr int kIdLogo = 1001;
    static constexpr int kIdProductName = 1002;
    static constexpr int kIdVersion = 1003;
    static constexpr int kIdCredits = 1005;
    static constexpr int kIdWebsite = 1012;
    // The logo's side.
    static constexpr int kLogoSide = 112;

    explicit CQVAboutDlg(QWidget* parent = nullptr);

    // "version %s (%d)" with the version text and the build number.
    static QString VersionText();

    QWidget* Logo() const { return logo_; }
    QLabel* ProductName() const { return name_; }
    QLabel* Version() const { return version_; }
    QPushButton* CreditsButton() const { return credits_; }
    QPushButton* WebsiteButton() const { return website_; }
    bool HasLogo() const { return svg_.isValid(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnCredits();
    void OnWebsite();

    QSvgRenderer svg_;
    QWidget* logo_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* credits_ = nullptr;
    QPushButton* website_ = nullptr;
    bool centred_ = false;
};
